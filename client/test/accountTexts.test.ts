// The account panel's texts as the user reads them in English: the fixed
// texts of its forms, and the messages a registration shows on the way.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installAccountLayer } from "../src/app/account";
import { installViewsWithPlayer } from "../src/app/viewWiring";
import { signOutLocally } from "../src/runtime/session";
import { appState } from "../src/runtime/state";
import { resetHistories } from "../src/views/history";
import { resetLoginPanel } from "../src/views/loginPanel";
import { setAnimations } from "../src/views/motion";
import { navigateTo } from "../src/views/navigation";
import { json, preparePage, ServiceShell, type ActionAnswer } from "./playback/helpers";

let shell: ServiceShell;
let answer: (action: string) => ActionAnswer;
let uninstall: () => void;

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "setInterval", "clearInterval"] });
  answer = () => json({ status: 0 });
  shell = new ServiceShell((action) => answer(action));
  preparePage(shell);
  localStorage.clear();
  setAnimations(false);
  resetHistories();
  installViewsWithPlayer();
  uninstall = installAccountLayer();
  signOutLocally();
  Object.assign(appState, { initialized: true, startStation: 0 });
});
afterEach(() => {
  uninstall();
  resetLoginPanel();
  vi.useRealTimers();
  setAnimations(true);
});

const byId = (id: string) => document.getElementById(id)!;
const run = (ms = 0) => vi.advanceTimersByTimeAsync(ms);
const header = (form: string) => byId(form).querySelector(".loginboxHeader")!.textContent;

async function openPanel(form?: string): Promise<void> {
  const opened = navigateTo("login", form ? { form } : undefined);
  await run(200);
  await opened;
}

describe("the account panel in English", () => {
  it("its forms' fixed texts", async () => {
    await openPanel();
    const text = (id: string) => byId(id).textContent;
    expect({
      signIn: header("loginform"),
      submit: text("submitbutton"),
      forgot: text("forgotpassword"),
      notRegistered: text("registerbutton"),
      register: header("registerform"),
      registerButton: text("submitbuttonreg"),
      later: text("dontDefinePassLabel"),
      recover: header("recoverpassform"),
      recoverButton: text("submitrecoverpass"),
      setPassword: text("openForgotPass"),
    }).toEqual({
      signIn: "Sign-in to Orvella",
      submit: "Sign-in",
      forgot: "Forgot my password",
      notRegistered: "I'm not registered yet",
      register: "Register an Account",
      registerButton: "Register",
      later: "I'll set a password later using 'Forgot/Change my password'",
      recover: "Forgot my password",
      recoverButton: "Submit",
      setPassword: "Registered without setting up your password? Press here to set it.",
    });
  });

  it("a registration: a short password, then success", async () => {
    answer = (action) => json(action === "UR" ? { status: 1 } : { status: 0 });
    await openPanel("register");
    (byId("usernamereg") as HTMLInputElement).value = "ann@example.org";
    (byId("passwordreg") as HTMLInputElement).value = "abc";
    byId("submitbuttonreg").click();
    await run(10);
    expect(shell.actions("UR")).toHaveLength(0);
    expect(header("registerform")).toBe("Password must be a minimum of 4 characters long");
    (byId("passwordreg") as HTMLInputElement).value = "secret1";
    byId("submitbuttonreg").click();
    await run(10);
    expect(shell.actions("UR")).toHaveLength(1);
    expect(header("registerform")).toBe("Successfully registered!");
  });
});
