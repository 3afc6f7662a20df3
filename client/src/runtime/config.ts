// Build-time settings the shell injects before any page script runs.
export interface ShellConfig {
  siteUrl: string;
  statusUrl: string;
  updateUrl: string;
  version: string;
  identifier: string;
  name: string;
  automation: boolean;
  /** Whether this build has an update key; without one its package manager brings updates. */
  updates: boolean;
  /** The desktop's locale names, most preferred first (from LANGUAGE, LC_ALL, LC_MESSAGES, LANG). */
  desktopLanguages: readonly string[];
}

declare global {
  interface Window {
    __ORVELLA__?: Partial<ShellConfig>;
  }
}

export function shellConfig(): ShellConfig {
  const injected = (typeof window !== "undefined" && window.__ORVELLA__) || {};
  const siteUrl = injected.siteUrl ?? "http://127.0.0.1/";
  return {
    siteUrl: siteUrl.endsWith("/") ? siteUrl : `${siteUrl}/`,
    statusUrl: injected.statusUrl ?? `${siteUrl}status.php`,
    updateUrl: injected.updateUrl ?? "",
    version: injected.version ?? "0.0.0",
    identifier: injected.identifier ?? "net.orvella",
    name: injected.name ?? "Orvella",
    automation: injected.automation ?? false,
    updates: injected.updates ?? true,
    desktopLanguages: Array.isArray(injected.desktopLanguages)
      ? injected.desktopLanguages.filter((name): name is string => typeof name === "string")
      : [],
  };
}

export function serviceEndpoint(): string {
  return `${shellConfig().siteUrl}system/hiORV.php`;
}
