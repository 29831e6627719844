import { startInterface } from "./startInterface";
import "./start.css";
import "./theme/install";

void startInterface();
