import { startInterface } from "./boot/startInterface";
import "./boot/start.css";
import "./theme/install";

void startInterface();
