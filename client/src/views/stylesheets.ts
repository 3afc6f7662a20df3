// Style sheets that modes add and remove at run time, always by id, so a
// sheet is never in the head twice.

export function hasSheet(id: string): boolean {
  return document.getElementById(id) !== null;
}

/** Adds the sheet unless one with this id is already there. */
export function addSheet(id: string, href: string): void {
  if (hasSheet(id)) return;
  const link = document.createElement("link");
  link.id = id;
  link.rel = "stylesheet";
  link.href = href;
  document.head.appendChild(link);
}

export function removeSheet(id: string): void {
  document.getElementById(id)?.remove();
}

/** Loads the sheet afresh: removed and added again, so it lands last in the cascade. */
export function reloadSheet(id: string, href: string): void {
  removeSheet(id);
  addSheet(id, href);
}
