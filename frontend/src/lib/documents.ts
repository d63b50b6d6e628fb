// Opens a document page that the server renders on request in a tab of its own.
// The tab is opened at once, while the click still counts as the user's, and
// shows the page when it arrives; the token never goes into an address.
export async function openDocument(load: () => Promise<string>): Promise<void> {
  const tab = window.open('', '_blank');
  if (tab) {
    tab.opener = null;
    tab.document.title = '作成中…';
    tab.document.body.textContent = '書類を作成しています…';
  }
  let html: string;
  try {
    html = await load();
  } catch (e) {
    tab?.close();
    throw e;
  }
  const url = URL.createObjectURL(new Blob([html], { type: 'text/html;charset=utf-8' }));
  if (tab) tab.location.href = url;
  else window.open(url, '_blank');
  setTimeout(() => URL.revokeObjectURL(url), 60_000);
}
