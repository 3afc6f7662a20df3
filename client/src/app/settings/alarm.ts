// The User tab's alarm: time, days, station and fade-in of the wake-up, the
// next ring, and "Start Orvella when I log in" (the shell's autostart entry,
// which keeps the alarm across restarts of the computer).
import { bridge, hasShell } from "../../runtime/bridge";
import { countString, formatDateTime, lookupString, putStrings } from "../../runtime/strings";
import { currentStation } from "../../service/stations";
import { byId, setDisplay } from "../../views/dom";
import { alarmChoice, nextAlarmAt, onAlarmChange, setAlarm } from "../../playback/alarm";
import { FADE_CHOICES, type AlarmChoice } from "../../playback/alarmSchedule";
import { enableSwitch, showSwitch, wireSwitch } from "./controls";

/** Monday first; the names are the language's own (Intl). */
const WEEK = [1, 2, 3, 4, 5, 6, 0];
let offChange: (() => void) | null = null;

const twoDigits = (n: number): string => String(n).padStart(2, "0");

function fadeText(seconds: number): string {
  if (seconds === 0) return lookupString("alarm.fadeNone");
  if (seconds === 30) return lookupString("alarm.fade30");
  return countString("timer.minutesCount", seconds / 60);
}

function dayName(day: number, width: "short" | "long"): string {
  // 2023-01-01 was a Sunday.
  return formatDateTime(new Date(2023, 0, 1 + day), { weekday: width });
}

function showNext(): void {
  const next = byId("alarmNext");
  if (!next) return;
  const at = nextAlarmAt();
  if (at === null) {
    setDisplay(next, "none");
    return;
  }
  const when = formatDateTime(new Date(at), { weekday: "long", hour: "numeric", minute: "2-digit" });
  next.textContent = lookupString("alarm.next").split("{time}").join(when);
  setDisplay(next, "block");
}

function change(edit: (choice: AlarmChoice) => void): void {
  const choice = alarmChoice();
  edit(choice);
  setAlarm(choice);
}

function fillStation(choice: AlarmChoice): void {
  const select = byId<HTMLSelectElement>("alarmStation");
  if (!select) return;
  for (const option of [...select.options]) if (option.value !== "0") option.remove();
  if (choice.stationId > 0) {
    const option = document.createElement("option");
    option.value = String(choice.stationId);
    // A station name is the service's text: text only.
    option.textContent = choice.stationName || String(choice.stationId);
    select.append(option);
  }
  select.value = String(choice.stationId);
}

function showMessage(key: string | null): void {
  const message = byId("alarmMessage");
  if (!message) return;
  if (key) putStrings(message, { textContent: key });
  setDisplay(message, key ? "block" : "none");
}

function buildAutostart(): void {
  if (!hasShell()) {
    enableSwitch("toggleAutostart", false);
    return;
  }
  bridge()
    .invoke<boolean>("autostart.isEnabled")
    .then(
      (on) => showSwitch("toggleAutostart", on === true),
      () => enableSwitch("toggleAutostart", false),
    );
  wireSwitch("toggleAutostart", (on) => {
    showMessage(null);
    bridge()
      .invoke("autostart.setEnabled", { enabled: on })
      .catch(() => {
        showSwitch("toggleAutostart", !on);
        showMessage("alarm.autostartFailed");
      });
  });
}

export function buildAlarm(): void {
  const choice = alarmChoice();
  showSwitch("toggleAlarm", choice.on);
  wireSwitch("toggleAlarm", (on) => change((c) => (c.on = on)));

  const time = byId<HTMLInputElement>("alarmTime");
  if (time) {
    time.value = `${twoDigits(choice.hour)}:${twoDigits(choice.minute)}`;
    time.addEventListener("change", () => {
      const match = /^(\d{1,2}):(\d{2})/.exec(time.value);
      if (!match) return;
      change((c) => {
        c.hour = Number(match[1]);
        c.minute = Number(match[2]);
      });
    });
  }

  const fade = byId<HTMLSelectElement>("alarmFade");
  if (fade) {
    fade.replaceChildren(
      ...FADE_CHOICES.map((seconds) => {
        const option = document.createElement("option");
        option.value = String(seconds);
        option.textContent = fadeText(seconds);
        return option;
      }),
    );
    fade.value = String(choice.fadeSeconds);
    fade.addEventListener("change", () => change((c) => (c.fadeSeconds = Number(fade.value))));
  }

  const days = byId("alarmDays");
  if (days) {
    days.replaceChildren(
      ...WEEK.map((day) => {
        const label = document.createElement("label");
        label.className = "alarmDay";
        const box = document.createElement("input");
        box.type = "checkbox";
        box.tabIndex = 0;
        box.dataset.day = String(day);
        box.checked = choice.days.includes(day);
        box.setAttribute("aria-label", dayName(day, "long"));
        box.addEventListener("change", () =>
          change((c) => (c.days = box.checked ? [...c.days, day] : c.days.filter((d) => d !== day))),
        );
        const name = document.createElement("span");
        name.textContent = dayName(day, "short");
        label.append(box, name);
        return label;
      }),
    );
  }

  fillStation(choice);
  const select = byId<HTMLSelectElement>("alarmStation");
  select?.addEventListener("change", () => change((c) => (c.stationId = Number(select.value))));
  byId("alarmUseCurrent")?.addEventListener("click", () => {
    if (!(currentStation.id > 0)) return;
    change((c) => {
      c.stationId = currentStation.id;
      c.stationName = currentStation.name;
    });
    fillStation(alarmChoice());
  });

  buildAutostart();
  offChange?.();
  // A ring once turns the alarm off by itself: the switch follows.
  offChange = onAlarmChange(() => {
    showSwitch("toggleAlarm", alarmChoice().on);
    showNext();
  });
  showNext();
}
