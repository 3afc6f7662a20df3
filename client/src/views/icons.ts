// Icons are one inline sprite; an icon element is an <svg> holding one <use>
// that points at "#" plus the symbol name.

function useOf(el: Element | null): SVGUseElement | null {
  if (!el) return null;
  return el.localName === "use" ? (el as SVGUseElement) : el.querySelector("use");
}

export function setIcon(el: Element | null, symbol: string): void {
  const use = useOf(el);
  if (!use) return;
  use.setAttribute("href", `#${symbol}`);
  // Older engines resolve only the namespaced form; keep both in step when it is there.
  if (use.hasAttribute("xlink:href")) use.setAttribute("xlink:href", `#${symbol}`);
}

export function iconOf(el: Element | null): string {
  const use = useOf(el);
  const ref = use?.getAttribute("href") ?? use?.getAttribute("xlink:href") ?? "";
  return ref.startsWith("#") ? ref.slice(1) : ref;
}

/** Shows `to` only when the element currently shows `from`; tells whether it did. */
export function swapIcon(el: Element | null, from: string, to: string): boolean {
  if (iconOf(el) !== from) return false;
  setIcon(el, to);
  return true;
}

/** Markup of one icon, for views that build elements from text. */
export const iconMarkup = (symbol: string, className = "icon"): string =>
  `<svg class="${className}" aria-hidden="true"><use href="#${symbol}"></use></svg>`;
