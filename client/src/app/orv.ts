// ORV: the main controller's published operations. Station selection, now
// playing and lists join it as their modules are built.
import { fatalStartError, postStart, start } from "./boot";
import { resetApp } from "../runtime/reset";
import { appState } from "../runtime/state";
import { clearValidationMark, callService } from "../service/callService";
import { fieldString } from "../service/fields";

export const ORV = {
  state: appState,
  start,
  postStart,
  fatalStartError,
  resetApp,
  callService,
  fieldString,
  clearValidationMark,
};
