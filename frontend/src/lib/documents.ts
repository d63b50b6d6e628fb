// Opens a document page that the server renders on request in a tab of its own.
// The tab is opened at once, while the click still counts as the user's, and
// goes to the page's address when it arrives. The page is opened by address,
// not from a blob, so that it keeps its own content policy (a blob would take
// the screen's, which refuses the page's inline script and styles); the
// address carries a short-lived ticket, never the session token, and the
// page answers only along with this browser's session cookie.
export async function openDocument(load: () => Promise<string>): Promise<void> {
  const tab = window.open('', '_blank');
  if (tab) {
    tab.opener = null;
    tab.document.title = '作成中…';
    tab.document.body.textContent = '書類を作成しています…';
  }
  let url: string;
  try {
    url = await load();
  } catch (e) {
    tab?.close();
    throw e;
  }
  if (tab) tab.location.href = url;
  else window.open(url, '_blank', 'noopener');
}
