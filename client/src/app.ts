// Entry of system/app: wires the views into the start-up hooks, publishes the
// objects other scripts use, and starts the client.
import * as Views from "./views/index";
import { scriptLoad } from "./runtime/boot";
import { installHooks, type Hooks } from "./runtime/hooks";
import { OSapi } from "./runtime/osapi";
import { ORV } from "./runtime/orv";
import * as Playback from "./playback/index";

type ViewsModule = Partial<Record<keyof Hooks, unknown>> & {
  setTemplateReader?: (reader: (path: string, keep: boolean) => Promise<string>) => void;
};

const views = Views as ViewsModule;
installHooks(views);
Playback.installPlayback();
views.setTemplateReader?.((path, keep) => OSapi.requestFile(path, keep));

declare global {
  interface Window {
    OSapi: typeof OSapi;
    ORV: typeof ORV;
    View: typeof Views;
  }
}
window.OSapi = OSapi;
window.ORV = Object.assign(ORV, Playback);
window.View = Views;

scriptLoad();
