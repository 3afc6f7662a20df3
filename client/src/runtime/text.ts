// Text as the reader sees it: characters are grapheme clusters (a letter with
// its marks, an emoji sequence, a Thai or Indic syllable part), so a cut never
// separates a mark from its letter or splits an emoji.

type Segmenter = { segment(text: string): Iterable<{ segment: string }> };

let segmenter: Segmenter | null | undefined;

function graphemeSegmenter(): Segmenter | null {
  if (segmenter === undefined) {
    const Intl_ = Intl as unknown as { Segmenter?: new (locale?: string, options?: object) => Segmenter };
    segmenter = Intl_.Segmenter ? new Intl_.Segmenter(undefined, { granularity: "grapheme" }) : null;
  }
  return segmenter;
}

// A virama that joins the next consonant into one conjunct (Devanagari, Bengali, Gujarati,
// Oriya, Telugu, Malayalam). Newer Unicode keeps such a conjunct in one cluster; the web
// view's ICU may be older, so the join is made here as well.
const LINKING_VIRAMA = /[\u094D\u09CD\u0ACD\u0B4D\u0C4D\u0D4D]$/u;
const STARTS_WITH_LETTER = /^\p{L}/u;

/** The text's grapheme clusters, in order. */
export function graphemes(text: string): string[] {
  const segments = graphemeSegmenter();
  if (!segments) return Array.from(text);
  const out: string[] = [];
  for (const { segment } of segments.segment(text)) {
    const last = out.length - 1;
    if (last >= 0 && LINKING_VIRAMA.test(out[last]!) && STARTS_WITH_LETTER.test(segment)) out[last] += segment;
    else out.push(segment);
  }
  return out;
}

/** The number of characters the reader sees. */
export const graphemeCount = (text: string): number => graphemes(text).length;

/** The text cut to `limit` characters followed by `mark`, when it is longer; else the text itself. */
export function cutText(text: string, limit: number, mark = "…"): string {
  const clusters = graphemes(text);
  return clusters.length > limit ? clusters.slice(0, limit).join("") + mark : text;
}

/** The longest start of the text of whole characters that holds at most `max` code points. */
export function cutToCodePoints(text: string, max: number): string {
  let kept = "";
  let count = 0;
  for (const cluster of graphemes(text)) {
    const size = Array.from(cluster).length;
    if (count + size > max) break;
    kept += cluster;
    count += size;
  }
  return kept;
}
