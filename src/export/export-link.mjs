// The links an export may write: http, https and mailto, and only when they
// are valid URLs (readers reject anything else, such as a port beyond
// 65535). Answers the link in its normal form, or null. Every writer and the
// loss scan use this one rule.
const ALLOWED_LINK = /^(https?:|mailto:)/i;
// What a host name may never hold. Some engines accept such a host (a space
// in it) and write it percent-encoded; readers reject it, so it is no link.
const FORBIDDEN_IN_HOST = /[\u0000-\u0020%#/<>?@\\^|\u007f]/;

export function allowedLink(href) {
  if (typeof href !== 'string') return null;
  const trimmed = href.trim();
  if (!ALLOWED_LINK.test(trimmed)) return null;
  try {
    const url = new URL(trimmed);
    return FORBIDDEN_IN_HOST.test(url.hostname) ? null : url.href;
  } catch {
    return null;
  }
}
