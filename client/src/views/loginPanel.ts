// The account panel in the overlay window: sign in, register, recover,
// change password and e-mail address, delete the account. Every answer and
// every failure gives the form its buttons back; only a success that is about
// to leave the panel keeps them until it has left.
import { localSettings } from "../runtime/settings";
import { session } from "../runtime/session";
import { lookupString } from "../runtime/strings";
import {
  beginSession,
  fetchAccountRecord,
  isValidEmail,
  MIN_PASSWORD,
  NO_PASSWORD_MARKER,
  requestChangeEmail,
  requestChangePassword,
  requestDelete,
  requestRecover,
  requestRegister,
  requestSignIn,
  signedInUser,
  signOut,
} from "../service/account";
import { readSettledListEntries } from "../service/listCache";
import { setDisplay } from "./dom";
import { transitionWait } from "./motion";

export type AccountForm = "login" | "register" | "recover" | "change" | "email" | "delete";

const FORM_IDS: Readonly<Record<AccountForm, string>> = {
  login: "loginform",
  register: "registerform",
  recover: "recoverpassform",
  change: "changepassform",
  email: "changeemailform",
  delete: "deleteuserform",
};

/** What the panel reaches in navigation and the notices. */
export interface LoginPanelParts {
  navigate(form: AccountForm): Promise<void>;
  goBack(): Promise<void>;
  /** Leaves the panel when there is nothing to go back to. */
  close(): Promise<void>;
  canGoBack(): boolean;
  showConnectionNotice(reason: string): void;
  /** Signed in from the panel: the favourites management and the user tab follow. */
  signedIn?(): void;
}

let parts: LoginPanelParts | null = null;

export function installLoginPanel(next: LoginPanelParts): void {
  parts = next;
}

// ---------------------------------------------------------------- back navigation

let backBlocked = false;

/** While a success message waits, back navigation would leave the panel half-way. */
export const isBackBlocked = (): boolean => backBlocked;

function leave(): Promise<void> {
  if (!parts) return Promise.resolve();
  return parts.canGoBack() ? parts.goBack().catch(() => parts?.close()) : parts.close();
}

// ---------------------------------------------------------------- form messages

const BLINK_MS = 400;
const BLINKS = 6;
const MESSAGE_MS = 8000;
const SHAKE_MS = 300;

interface ShownMessage {
  header: HTMLElement;
  saved: Node[];
  timers: ReturnType<typeof setTimeout>[];
  /** Held disabled while the message shows. */
  button: HTMLButtonElement | null;
}

let shown: ShownMessage | null = null;

function endMessage(): void {
  if (!shown) return;
  for (const timer of shown.timers) clearTimeout(timer);
  shown.header.replaceChildren(...shown.saved);
  shown.header.classList.remove("blinkingMessage");
  shown.header.removeAttribute("style");
  // Also when a newer message ends this one early: a form is never left without its button.
  if (shown.button) shown.button.disabled = false;
  shown = null;
}

/**
 * Shows `text` in place of the form's header (as text), blinking, and puts
 * the header back after 8 s; `button`, when given, stays disabled until then.
 * A new message ends the previous one first.
 */
export function formMessage(form: HTMLElement, text: string, button: HTMLButtonElement | null = null): void {
  const header = form.querySelector<HTMLElement>(".loginboxHeader");
  if (!header) return;
  endMessage();
  if (button) button.disabled = true;
  const message: ShownMessage = { header, saved: Array.from(header.childNodes), timers: [], button };
  shown = message;
  header.textContent = text;
  header.classList.add("blinkingMessage");
  for (let i = 1; i <= BLINKS; i++) {
    message.timers.push(setTimeout(() => (header.style.opacity = i % 2 === 1 ? "0" : "1"), transitionWait(BLINK_MS) * i));
  }
  message.timers.push(setTimeout(() => shown === message && endMessage(), MESSAGE_MS));
}

export function shake(field: HTMLElement | null): void {
  if (!field) return;
  field.classList.remove("aniNoNo");
  void field.offsetWidth;
  field.classList.add("aniNoNo");
  setTimeout(() => field.classList.remove("aniNoNo"), SHAKE_MS);
}

// ---------------------------------------------------------------- helpers

const inRoot = <T extends HTMLElement>(root: ParentNode, id: string): T | null => root.querySelector<T>(`#${id}`);

function enable(buttons: readonly (HTMLButtonElement | HTMLInputElement | null)[], on: boolean): void {
  for (const button of buttons) if (button) button.disabled = !on;
}

const wait = (ms: number): Promise<void> => new Promise((done) => setTimeout(done, ms));

function cantConnect(): void {
  parts?.showConnectionNotice("cantConnect");
}

// ---------------------------------------------------------------- sign in

/** Signs in with the given address and password; `ui` is the sign-in form when it is on screen. */
async function signInWith(email: string, password: string, root: ParentNode | null, newAccount = false): Promise<void> {
  const form = root ? inRoot<HTMLElement>(root, "loginform") : null;
  const submit = root ? inRoot<HTMLButtonElement>(root, "submitbutton") : null;
  const others = root ? [inRoot<HTMLButtonElement>(root, "forgotpassword"), inRoot<HTMLButtonElement>(root, "registerbutton")] : [];
  const all = [submit, ...others];
  const say = (key: string) => form && formMessage(form, lookupString(key));
  enable(all, false);
  if (!isValidEmail(email)) {
    shake(root ? inRoot(root, "username") : null);
    say("signin.emailNotValid");
    enable(all, true);
    return;
  }
  if (password.length < MIN_PASSWORD) {
    shake(root ? inRoot(root, "password") : null);
    say("signin.passwordRequired");
    enable(all, true);
    return;
  }
  let id: string | null;
  try {
    const answer = await requestSignIn(email, password);
    id = answer.session;
    if (answer.later) {
      say("signin.tryLater");
      enable(all, true);
      return;
    }
  } catch {
    cantConnect();
    enable(all, true);
    return;
  }
  if (id === null) {
    // The sign-in button comes back with the form's header, 8 s on: guessing waits.
    if (form) formMessage(form, lookupString("signin.invalid"), submit);
    enable(others, true);
    if (!form) enable(all, true);
    return;
  }
  endMessage();
  await beginSession(id, newAccount);
  localSettings.set("lastUsedEmail", email);
  if (root) {
    for (const field of ["username", "password"]) {
      const input = inRoot<HTMLInputElement>(root, field);
      if (input) input.value = "";
    }
  }
  enable(all, true);
  parts?.signedIn?.();
  if (form) await leave();
}

function wireSignIn(root: HTMLElement): void {
  const user = inRoot<HTMLInputElement>(root, "username");
  const pass = inRoot<HTMLInputElement>(root, "password");
  const last = localSettings.get("lastUsedEmail");
  if (user && last !== null && !user.value) user.value = String(last);
  inRoot(root, "submitbutton")?.addEventListener("click", () => void signInWith(user?.value.trim() ?? "", pass?.value ?? "", root));
  inRoot(root, "forgotpassword")?.addEventListener("click", () => void parts?.navigate("recover"));
  inRoot(root, "registerbutton")?.addEventListener("click", () => void parts?.navigate("register"));
}

// ---------------------------------------------------------------- register

/** The signed-out favourites the new account starts with, an add still being written included. */
async function favouriteIds(): Promise<string | null> {
  const entries = await readSettledListEntries("favorites.json");
  if (!entries) return null;
  const ids = entries
    .map((entry) => (entry && typeof entry === "object" ? Number((entry as { id?: unknown }).id) : NaN))
    .filter((id) => Number.isInteger(id) && id > 0);
  return ids.length ? ids.join(",") : null;
}

const REGISTERED_WAIT_MS = 2500;

async function register(root: HTMLElement): Promise<void> {
  const form = inRoot<HTMLElement>(root, "registerform")!;
  const submit = inRoot<HTMLButtonElement>(root, "submitbuttonreg");
  const cancel = inRoot<HTMLButtonElement>(root, "cancelregister");
  const email = inRoot<HTMLInputElement>(root, "usernamereg")?.value.trim() ?? "";
  const ticked = inRoot<HTMLInputElement>(root, "dontDefinePass")?.checked ?? false;
  const typed = inRoot<HTMLInputElement>(root, "passwordreg")?.value ?? "";
  const both = [submit, cancel];
  enable(both, false);
  if (!isValidEmail(email)) {
    shake(inRoot(root, "usernamereg"));
    formMessage(form, lookupString("signin.validEmail"));
    enable(both, true);
    return;
  }
  if (!ticked && typed.length < MIN_PASSWORD) {
    shake(inRoot(root, "passwordreg"));
    formMessage(form, lookupString("signin.passwordsMatch"));
    enable(both, true);
    return;
  }
  let answer;
  try {
    answer = await requestRegister(email, ticked ? NO_PASSWORD_MARKER : typed, await favouriteIds());
  } catch {
    cantConnect();
    enable(both, true);
    return;
  }
  if (answer.status === 1) {
    formMessage(form, lookupString("signin.success"));
    backBlocked = true;
    await wait(REGISTERED_WAIT_MS);
    backBlocked = false;
    enable(both, true);
    const password = ticked ? (answer.pss ?? "") : typed;
    await leave();
    // Back on the sign-in form when the panel came from it; otherwise signed in without a form.
    const signInForm = document.getElementById("loginform");
    const panel = signInForm && signInForm.style.display !== "none" ? signInForm.parentElement : null;
    if (panel) {
      const user = inRoot<HTMLInputElement>(panel, "username");
      const pass = inRoot<HTMLInputElement>(panel, "password");
      if (user) user.value = email;
      if (pass) pass.value = password;
    }
    await signInWith(email, password, panel, true);
    return;
  }
  if (answer.status === 2) {
    shake(inRoot(root, "usernamereg"));
    formMessage(form, lookupString("signin.failedRegister"));
  } else if (answer.status === 3) {
    formMessage(form, lookupString("signin.invalidEmail"));
  }
  enable(both, true);
}

function wireRegister(root: HTMLElement): void {
  const box = inRoot<HTMLInputElement>(root, "dontDefinePass");
  const passwordArea = inRoot<HTMLElement>(root, "dontDefineDiv");
  const follow = () => setDisplay(passwordArea, box?.checked ? "none" : "");
  box?.addEventListener("change", follow);
  inRoot(root, "dontDefinePassLabel")?.addEventListener("click", () => {
    if (!box) return;
    box.checked = !box.checked;
    follow();
  });
  inRoot(root, "submitbuttonreg")?.addEventListener("click", () => void register(root));
  inRoot(root, "cancelregister")?.addEventListener("click", () => void leave());
}

// ---------------------------------------------------------------- recover

const RECOVER_WAIT_MS = 8000;

async function recover(root: HTMLElement): Promise<void> {
  const form = inRoot<HTMLElement>(root, "recoverpassform")!;
  const field = inRoot<HTMLInputElement>(root, "fpasswordfield");
  const both = [inRoot<HTMLButtonElement>(root, "submitrecoverpass"), inRoot<HTMLButtonElement>(root, "cancelRecoverButton")];
  enable(both, false);
  const email = field?.value.trim() ?? "";
  if (!isValidEmail(email)) {
    shake(field);
    formMessage(form, lookupString("signin.invalidEmail"));
    enable(both, true);
    return;
  }
  let status: number | null;
  try {
    const answer = await requestRecover(email);
    status = answer.status;
    if (answer.later) formMessage(form, lookupString("signin.tryLater"));
  } catch {
    cantConnect();
    enable(both, true);
    return;
  }
  if (status !== 1) {
    enable(both, true);
    return;
  }
  formMessage(form, lookupString("signin.recoverMail"));
  backBlocked = true;
  await wait(RECOVER_WAIT_MS);
  backBlocked = false;
  enable(both, true);
  if (field) field.value = "";
  await leave();
}

function wireRecover(root: HTMLElement): void {
  const field = inRoot<HTMLInputElement>(root, "fpasswordfield");
  const user = signedInUser() ?? "";
  if (field && user.length > 4) field.value = user;
  inRoot(root, "submitrecoverpass")?.addEventListener("click", () => void recover(root));
  inRoot(root, "cancelRecoverButton")?.addEventListener("click", () => void leave());
}

// ---------------------------------------------------------------- change password

const CHANGED_WAIT_MS = 5000;

async function changePassword(root: HTMLElement): Promise<void> {
  const form = inRoot<HTMLElement>(root, "changepassform")!;
  const oldField = inRoot<HTMLInputElement>(root, "oldpassField");
  const newField = inRoot<HTMLInputElement>(root, "newpassField");
  const both = [inRoot<HTMLButtonElement>(root, "submitChangePass"), inRoot<HTMLButtonElement>(root, "cancelChangePass")];
  enable(both, false);
  const oldPass = oldField?.value ?? "";
  const newPass = newField?.value ?? "";
  const refuse = (field: HTMLElement | null, key: string) => {
    shake(field);
    formMessage(form, lookupString(key));
    enable(both, true);
  };
  if (oldPass.length < MIN_PASSWORD) return refuse(oldField, "signin.passwordRequired");
  if (newPass.length < MIN_PASSWORD) return refuse(newField, "signin.passwordsMatch");
  if (oldPass === newPass) return refuse(newField, "signin.samePass");
  let status: number | null;
  try {
    status = await requestChangePassword(oldPass, newPass);
  } catch {
    cantConnect();
    enable(both, true);
    return;
  }
  if (status === 1) {
    formMessage(form, lookupString("signin.changed"));
    backBlocked = true;
    await wait(CHANGED_WAIT_MS);
    if (oldField) oldField.value = "";
    if (newField) newField.value = "";
    backBlocked = false;
    enable(both, true);
    await leave();
    return;
  }
  if (status === 0) refuse(oldField, "signin.curNotValid");
  else if (status === 3) {
    enable(both, true);
    parts?.showConnectionNotice("invalidSessionid");
  } else enable(both, true);
}

function wireChangePassword(root: HTMLElement): void {
  inRoot(root, "submitChangePass")?.addEventListener("click", () => void changePassword(root));
  inRoot(root, "cancelChangePass")?.addEventListener("click", () => void leave());
  inRoot(root, "openForgotPass")?.addEventListener("click", (event) => {
    event.preventDefault();
    void parts?.navigate("recover");
  });
}

// ---------------------------------------------------------------- change e-mail address

const EMAIL_CHANGED_WAIT_MS = 8000;

async function changeEmail(root: HTMLElement): Promise<void> {
  const form = inRoot<HTMLElement>(root, "changeemailform")!;
  const first = inRoot<HTMLInputElement>(root, "newEmailTextBox");
  const again = inRoot<HTMLInputElement>(root, "newEmailRetypeTextBox");
  const pass = inRoot<HTMLInputElement>(root, "newEmailPassTextBox");
  const both = [inRoot<HTMLButtonElement>(root, "submitChangeEmail"), inRoot<HTMLButtonElement>(root, "cancelChangeEmail")];
  enable(both, false);
  const email = first?.value.trim() ?? "";
  const say = (key: string) => formMessage(form, lookupString(key));
  if (!isValidEmail(email)) {
    shake(first);
    say("signin.emailNotValid");
    return enable(both, true);
  }
  if ((again?.value.trim() ?? "") !== email) {
    shake(first);
    shake(again);
    say("signin.newEmailNoMatch");
    return enable(both, true);
  }
  if ((pass?.value ?? "").length < MIN_PASSWORD) {
    shake(pass);
    say("signin.curNotValid");
    return enable(both, true);
  }
  let status: number | null;
  try {
    status = await requestChangeEmail(email, pass?.value ?? "");
  } catch {
    cantConnect();
    return enable(both, true);
  }
  if (status === 1) {
    say("signin.newEmailSuccess");
    backBlocked = true;
    await wait(EMAIL_CHANGED_WAIT_MS);
    await fetchAccountRecord(false);
    backBlocked = false;
    enable(both, true);
    await leave();
    return;
  }
  if (status === 3) say("signin.failedRegister");
  else if (status === 2) {
    shake(pass);
    say("signin.curNotValid");
  } else say("settings.failed");
  enable(both, true);
}

function wireChangeEmail(root: HTMLElement): void {
  inRoot(root, "submitChangeEmail")?.addEventListener("click", () => void changeEmail(root));
  inRoot(root, "cancelChangeEmail")?.addEventListener("click", () => void leave());
}

// ---------------------------------------------------------------- delete

const DELETED_WAIT_MS = 8000;

async function deleteAccount(root: HTMLElement): Promise<void> {
  const form = inRoot<HTMLElement>(root, "deleteuserform")!;
  const field = inRoot<HTMLInputElement>(root, "deletePasswordField");
  const all = [inRoot<HTMLButtonElement>(root, "submitDeleteAccount"), field, inRoot<HTMLButtonElement>(root, "cancelDeleteAccount")];
  enable(all, false);
  const password = field?.value ?? "";
  if (password.length < MIN_PASSWORD) {
    shake(field);
    formMessage(form, lookupString("signin.passwordRequired"));
    return enable(all, true);
  }
  let status: number | null;
  try {
    status = await requestDelete(password);
  } catch {
    cantConnect();
    return enable(all, true);
  }
  if (status === 1) {
    formMessage(form, lookupString("settings.delete.msg1"));
    backBlocked = true;
    await wait(DELETED_WAIT_MS);
    endMessage();
    showForm(root, "login");
    if (field) field.value = "";
    enable(all, true);
    await signOut();
    backBlocked = false;
    return;
  }
  const key = status === 0 ? "settings.delete.msg2" : status === 2 ? "settings.delete.msg3" : status === 3 ? "settings.delete.msg4" : null;
  if (key) formMessage(form, lookupString(key));
  if (status === 2) shake(field);
  enable(all, true);
}

function wireDelete(root: HTMLElement): void {
  inRoot(root, "submitDeleteAccount")?.addEventListener("click", () => void deleteAccount(root));
  inRoot(root, "cancelDeleteAccount")?.addEventListener("click", () => void leave());
}

// ---------------------------------------------------------------- the panel

function showForm(root: HTMLElement, form: AccountForm): void {
  for (const [name, id] of Object.entries(FORM_IDS)) setDisplay(inRoot(root, id), name === form ? "block" : "none");
}

/** The form an entry point opens: sign-in when signed out, "recover" instead of "change" when signed out. */
export function formFor(asked: unknown): AccountForm {
  const form = typeof asked === "string" && asked in FORM_IDS ? (asked as AccountForm) : "login";
  if (!session.signedIn) return form === "change" ? "recover" : form === "email" || form === "delete" ? "login" : form;
  return form;
}

/** Enter in a text field presses its form's submit button when that is enabled. */
function submitOnEnter(root: HTMLElement): void {
  root.addEventListener("keydown", (event) => {
    if (event.key !== "Enter") return;
    const target = event.target as HTMLElement | null;
    if (!target || target.tagName !== "INPUT" || (target as HTMLInputElement).type === "checkbox") return;
    event.preventDefault();
    const submit = target.closest("form")?.querySelector<HTMLButtonElement>(".loginSubmit");
    if (submit && !submit.disabled) submit.click();
  });
  for (const form of root.querySelectorAll("form")) form.addEventListener("submit", (event) => event.preventDefault());
}

/** Wires the panel's template (already in the overlay) and shows the asked form. */
export function wireLoginPanel(root: HTMLElement, state: Record<string, unknown> | undefined): void {
  endMessage();
  backBlocked = false;
  const form = formFor(state?.form);
  // The account's address is shown as text: a quoted local part may hold anything.
  for (const slot of root.querySelectorAll<HTMLElement>(".loginboxUser")) slot.textContent = ` - ${signedInUser() ?? ""}`;
  wireSignIn(root);
  wireRegister(root);
  wireRecover(root);
  wireChangePassword(root);
  wireChangeEmail(root);
  wireDelete(root);
  submitOnEnter(root);
  showForm(root, form);
}

/** For tests: ends a pending message and the back block. */
export function resetLoginPanel(): void {
  endMessage();
  backBlocked = false;
}
