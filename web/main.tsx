import { startInterface } from "./app/boot/startInterface";
import { installPanels } from "./panels/install";
import "./app/boot/start.css";
import "virtual:korvane-themes.css";
import "./app/theme/base.css";

// The page's entry sits above both the shell (app) and the panels, and hands the one to the other.
installPanels();
void startInterface();
