import "./search.css";

export { SearchField } from "./SearchField";
export { SearchResults } from "./SearchResults";
export { SearchToggle } from "./SearchToggle";
