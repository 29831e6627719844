import { startInterface } from "./startInterface";
import "./start.css";

void startInterface();
