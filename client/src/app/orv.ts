// ORV: the main controller's published operations. Station selection, now
// playing and lists join it as their modules are built.
import { fatalStartError, postStart, start } from "./boot";
import { resetApp } from "../runtime/reset";
import { appState } from "../runtime/state";
import { changeLanguage } from "../runtime/strings";
import { clearValidationMark, callService } from "../service/callService";
import { fieldString } from "../service/fields";
import * as Lists from "../service/lists";

export const ORV = {
  state: appState,
  start,
  postStart,
  fatalStartError,
  resetApp,
  callService,
  fieldString,
  clearValidationMark,
  /** The language list's change (the settings panel): stores the code and re-translates the page. */
  changeLanguage,
  /** Favourites, categories, history and saved songs (each resolves when done, rejects when not). */
  ...Lists,
};
