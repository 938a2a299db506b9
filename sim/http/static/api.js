// The page's client of the simulator's API, over its transport: answers as values, refusals as
// errors carrying the API's own "error" text.

export function apiClient(transport) {
  const call = async (method, path, bodyText) => {
    const { status, json } = await transport.api(method, path, bodyText);
    const answer = json === null || json === undefined
      ? { error: `the simulator answered ${status}` } : json;
    if (status < 200 || status > 299) {
      throw new Error(answer && answer.error ? answer.error : `HTTP ${status}`);
    }
    return answer;
  };
  return {
    // get reads path: GET /api/phone.
    get: (path) => call('GET', path, undefined),
    // post sends a value as the body.
    post: (path, body) => call('POST', path, JSON.stringify(body)),
    // postText sends a body that is JSON text already.
    postText: (path, text) => call('POST', path, text),
  };
}
