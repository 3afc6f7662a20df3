// The details panel from its real template: addresses built from what the
// service sent (only web, mail and telephone addresses become links), the
// rows a station fills or hides, and links that open through the shell.
import { beforeEach, describe, expect, it } from "vitest";
import { setDirection, setStringTable } from "../../src/runtime/strings";
import { appAddress, genreLines, mailAddress, phoneAddress, phoneText, prepareDetailsPanel, profileAddress, webAddress } from "../../src/views/detailsPanel";
import { currentStation, emptyStation, resetCurrentStation, type StationRecord } from "../../src/service/stations";
import { json, preparePage, ServiceShell, settle } from "../playback/helpers";

describe("addresses", () => {
  it.each([
    ["https://radio.example/live", "https://radio.example/live"],
    ["http://radio.example", "http://radio.example"],
    ["radio.example/about", "http://radio.example/about"],
    ["radio5.example.com:8000/live", "http://radio5.example.com:8000/live"],
    ["localhost:8000", "http://localhost:8000"],
    ["https://radio.example:8443/live", "https://radio.example:8443/live"],
    ["  https://radio.example  ", "https://radio.example"],
    ["javascript:alert(1)", null],
    ["JavaScript:alert(1)", null],
    ["data:text/html,<b>x</b>", null],
    ["file:///etc/passwd", null],
    ["app://main/index.html", null],
    ["", null],
  ])("homepage %j → %j", (value, address) => {
    expect(webAddress(value)).toBe(address);
  });

  it.each([
    ["49 89 1234 567", "tel:+49891234567", "+49 89 1234 567"],
    ["+1 (555) 010-0199", "tel:+15550100199", "+1 (555) 010-0199"],
    ["n/a", null, "+n/a"],
  ])("phone %j → %j, shown as %j", (value, address, text) => {
    expect(phoneAddress(value)).toBe(address);
    expect(phoneText(value)).toBe(text);
  });

  it.each([
    ["studio@radio.example", "mailto:studio@radio.example"],
    ["studio@radio.example?bcc=all@else.example", null],
    ["a@b.example,c@d.example", null],
    ["javascript:alert(1)//@x.example", null],
    ["no-at-sign", null],
  ])("e-mail %j → %j", (value, address) => {
    expect(mailAddress(value)).toBe(address);
  });

  it("profile and store pages carry the name or id encoded, in their fixed place", () => {
    expect(profileAddress("@radio.one")).toBe("https://www.facebook.com/radio.one");
    expect(profileAddress("a/../b?x")).toBe("https://www.facebook.com/a%2F..%2Fb%3Fx");
    expect(appAddress("appStore", "id123")).toBe("https://apps.apple.com/app/id123");
    expect(appAddress("playStore", "org.radio.app")).toBe("https://play.google.com/store/apps/details?id=org.radio.app");
    expect(appAddress("microsoftStore", "9NBLGGH")).toBe("https://apps.microsoft.com/store/detail/9NBLGGH");
    expect(appAddress("playStore", "  ")).toBeNull();
  });

  it("five genre names at most, then \"...\"", () => {
    setStringTable({ "genres.rock": "Rock", "genres.news": "News", "genres.talk": "Talk" });
    expect(genreLines("pop, rock,jazz,news,talk,80s,sports")).toEqual(["Pop", "Rock", "Jazz", "News", "Talk", "..."]);
    expect(genreLines("r&b,vaporwave")).toEqual(["R&B", "vaporwave"]);
    expect(genreLines("")).toEqual([]);
  });
});

describe("the panel", () => {
  let shell: ServiceShell;
  const shown = (id: string) => document.getElementById(id)!.style.display !== "none";
  const text = (id: string) => document.getElementById(id)!.textContent;
  const opened = () => shell.named("opener.open").map((c) => c.args.url);

  const station = (fields: Partial<StationRecord>): void => {
    resetCurrentStation();
    Object.assign(currentStation, emptyStation(), fields);
  };

  beforeEach(() => {
    shell = new ServiceShell(() => json({ status: 0 }));
    shell.on("opener.open", () => null);
    preparePage(shell);
    // The dashboard's slot, as its template brings it.
    const slot = document.createElement("div");
    slot.id = "detailspanel";
    document.body.appendChild(slot);
    setDirection("en");
  });

  it("a full station: every row, its texts as text, links that open through the shell", async () => {
    station({
      name: "<b>Radio</b> One",
      slogan: "Only hits",
      description: '<img src=x onerror="alert(1)">Since 1990',
      country: "Deutschland",
      region: "Bayern",
      city: "München",
      genres: "pop,rock",
      callSign: "WXYZ",
      homepage: "https://radio.example/",
      phone: "49 89 1234",
      email: "studio@radio.example",
      facebook: "radio.one",
      appIOS: "id1",
    });
    expect(await prepareDetailsPanel()).toBe(true);
    const panel = document.getElementById("detailspanel")!;
    expect(panel.querySelectorAll("img, b")).toHaveLength(0);
    expect(text("detailsName")).toBe("<b>Radio</b> One");
    expect(text("detailsDescription")).toBe('<img src=x onerror="alert(1)">Since 1990');
    expect(text("regionDetails")).toBe("Germany ❯ Bayern ❯ München");
    expect(document.getElementById("detailsGenresTopics")!.innerHTML).toBe("Pop<br>Rock");
    expect(text("detailsCallSignText")).toBe("WXYZ");
    expect(text("detailsPhoneNumber")).toBe("+49 89 1234");
    for (const id of ["detailsDescription", "detailsGenres", "detailsCallSign", "detailsHomepage", "detailsPhone", "detailsEmail", "detailsFacebookProfile", "iosappicon"]) {
      expect(shown(id), id).toBe(true);
    }
    expect(shown("androidappicon") || shown("windowsappicon")).toBe(false);
    expect(document.getElementById("iosappicon")!.getAttribute("title")).toBe("App Store");

    for (const id of ["detailsHomepageLink", "detailsPhoneNumber", "detailsEmailAddress", "detailsFacebookProfileLink"]) {
      document.querySelector<HTMLElement>(`#${id} a`)!.click();
    }
    await settle();
    expect(opened()).toEqual(["https://radio.example/", "tel:+49891234", "mailto:studio@radio.example", "https://www.facebook.com/radio.one"]);
  });

  it("an address that is not a web, mail or telephone address stays text, never a link", async () => {
    station({ name: "X", homepage: "javascript:alert(1)", email: "x@y.example?body=hi", phone: "---" });
    await prepareDetailsPanel();
    for (const id of ["detailsHomepageLink", "detailsEmailAddress", "detailsPhoneNumber"]) {
      expect(document.querySelector(`#${id} a`), id).toBeNull();
    }
    expect(text("detailsHomepageLink")).toBe("javascript:alert(1)");
  });

  it("a bare station: the name alone on the left, no empty rows; no city leaves the region line without its last part", async () => {
    station({ name: "Plain", country: "Deutschland", region: "Bayern" });
    await prepareDetailsPanel();
    expect(text("leftDetailsPanel")!.trim()).toBe("Plain");
    for (const id of ["detailsDescription", "detailsGenres", "detailsCallSign", "detailsHomepage", "detailsPhone", "detailsEmail", "detailsFacebookProfile", "iosappicon", "androidappicon", "windowsappicon"]) {
      expect(shown(id), id).toBe(false);
    }
    expect(text("regionDetails")!.trim()).toBe("Germany ❯ Bayern");
    station({ name: "Plain", country: "Deutschland", region: "Bayern", city: "München" });
    setDirection("ar");
    await prepareDetailsPanel();
    expect(text("cityDetails")).toBe("❮ München");
  });

  it("right to left: numbers and addresses read left to right, and each name of the region line keeps to itself", async () => {
    setDirection("ar");
    station({ name: "X", country: "Deutschland", region: "بافاريا", city: "München", homepage: "radio.example", phone: "1 005 551276", email: "a@radio.example", facebook: "راديو" });
    await prepareDetailsPanel();
    const dirOf = (css: string) => document.querySelector<HTMLElement>(css)?.dir;
    expect(dirOf("#detailsHomepageLink a")).toBe("ltr");
    expect(dirOf("#detailsPhoneNumber a")).toBe("ltr");
    expect(dirOf("#detailsEmailAddress a")).toBe("ltr");
    expect(dirOf("#detailsFacebookProfileLink a")).toBe("auto");
    // The names are isolates; the arrows between them are not.
    const names = Array.from(document.querySelectorAll("#regionDetails bdi:not([dir=ltr])"), (b) => b.textContent);
    expect(names).toEqual(["Germany", "بافاريا", "München"]);
    expect(text("regionNameDetails")).toBe(" ❯ بافاريا ");
    // The city's arrow is drawn as written, kept from the line's mirroring.
    expect(document.querySelector("#cityDetails bdi[dir=ltr]")?.textContent).toBe("❮");
    expect(text("cityDetails")).toBe("❮ München");

    // A number that cannot be a link is set apart all the same.
    station({ name: "X", phone: "n/a" });
    await prepareDetailsPanel();
    expect(document.querySelector<HTMLElement>("#detailsPhoneNumber bdi")?.dir).toBe("ltr");
  });

  it("two stations in turn: the store link opens only the second station's page, once", async () => {
    station({ name: "First", appIOS: "id111" });
    await prepareDetailsPanel();
    station({ name: "Second", appIOS: "id222", phone: "1", homepage: "https://second.example/" });
    await prepareDetailsPanel();
    document.getElementById("iosappicon")!.click();
    document.querySelector<HTMLElement>("#detailsHomepageLink a")!.click();
    await settle();
    expect(opened()).toEqual(["https://apps.apple.com/app/id222", "https://second.example/"]);
    expect(document.querySelectorAll("#detailsHomepageLink a, #detailsPhoneNumber a")).toHaveLength(2);
  });

  it("a template that cannot be read keeps the panel closed", async () => {
    const { setTemplateReader } = await import("../../src/views/skeleton");
    setTemplateReader(() => Promise.reject(new Error("no such file")));
    station({ name: "X" });
    expect(await prepareDetailsPanel()).toBe(false);
  });
});
