// Reset: clear every setting and file after the user confirms, then start over.
import { OSapi } from "./osapi";
import { lookupString } from "./strings";

/**
 * fromStartError: the reset was offered by a fatal start error; declining then closes the app.
 * beforeClear: steps that need the stored session or files, run once the user said yes.
 */
export async function resetApp(
  fromStartError = false,
  reload: () => void = () => location.reload(),
  beforeClear?: () => Promise<void>,
): Promise<void> {
  try {
    await OSapi.confirm(lookupString("message.reset"));
  } catch {
    const button = document.getElementById("resetsettingsbutt") as HTMLButtonElement | null;
    if (button) button.disabled = false;
    if (fromStartError) OSapi.closeApp();
    return;
  }
  await beforeClear?.().catch(() => {});
  localStorage.clear();
  reload();
}
