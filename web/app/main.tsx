import { startInterface } from "./boot/startInterface";
import "./boot/start.css";
import "./theme/base.css";

void startInterface();
