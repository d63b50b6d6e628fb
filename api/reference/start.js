// Draws the API's reference from the server's own document. Trying calls
// from the page is left out: a reader scripts against the server with the
// document, not through this page.
window.addEventListener('DOMContentLoaded', function () {
  window.SwaggerUIBundle({
    url: '/api/openapi.json',
    dom_id: '#reference',
    deepLinking: true,
    supportedSubmitMethods: [],
    defaultModelsExpandDepth: 0,
  });
});
