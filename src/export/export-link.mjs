// The links an export may write: http, https and mailto, and only when they
// are valid URLs (readers reject anything else, such as a port beyond
// 65535). Answers the link in its normal form, or null.
const ALLOWED_LINK = /^(https?:|mailto:)/i;

export function allowedLink(href) {
  if (typeof href !== 'string') return null;
  const trimmed = href.trim();
  if (!ALLOWED_LINK.test(trimmed)) return null;
  try {
    return new URL(trimmed).href;
  } catch {
    return null;
  }
}
