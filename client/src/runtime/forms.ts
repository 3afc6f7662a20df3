// Forms by language through the web view's Intl: plural categories, numbers,
// times and dates. Formatters are kept per locale and options, since the
// ticker asks for the clock every second.

/** The plural categories a table may hold for a key with plural variants. */
export const PLURAL_CATEGORIES = ["zero", "one", "two", "few", "many", "other"] as const;
export type PluralCategory = (typeof PLURAL_CATEGORIES)[number];

// The tables write Western digits; Arabic numbers follow them rather than the
// locale's default digits, which differ between ICU versions.
const NUMBERING: Readonly<Record<string, string>> = { ar: "latn" };

/** The locale that formats numbers, times and dates of a table's language. */
export function formatLocale(tableCode: string): string {
  const code = tableCode || "en";
  const numbering = NUMBERING[code];
  return numbering ? `${code}-u-nu-${numbering}` : code;
}

const cache = new Map<string, Intl.PluralRules | Intl.NumberFormat | Intl.DateTimeFormat>();

function cached<T extends Intl.PluralRules | Intl.NumberFormat | Intl.DateTimeFormat>(
  kind: string,
  locale: string,
  options: object | undefined,
  make: (locale: string | undefined) => T,
): T {
  const id = `${kind}|${locale}|${options ? JSON.stringify(options) : ""}`;
  let made = cache.get(id) as T | undefined;
  if (!made) {
    try {
      made = make(locale);
    } catch {
      // A code the web view's ICU does not know formats as the default locale does.
      made = make(undefined);
    }
    cache.set(id, made);
  }
  return made;
}

export function pluralCategory(locale: string, count: number): PluralCategory {
  return cached("plural", locale, undefined, (l) => new Intl.PluralRules(l)).select(count) as PluralCategory;
}

export function numberText(locale: string, value: number, options?: Intl.NumberFormatOptions): string {
  return cached("number", locale, options, (l) => new Intl.NumberFormat(l, options)).format(value);
}

export function dateTimeText(locale: string, date: Date, options?: Intl.DateTimeFormatOptions): string {
  return cached("date", locale, options, (l) => new Intl.DateTimeFormat(l, options)).format(date);
}

/** Puts values into a text's "{name}" placeholders; a placeholder without a value stays as it is. */
export function fillPlaceholders(text: string, values: Readonly<Record<string, string>>): string {
  return text.replace(/\{([A-Za-z0-9_]+)\}/g, (whole, name: string) => (Object.hasOwn(values, name) ? values[name]! : whole));
}
