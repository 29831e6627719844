// The style sheet written into every exported note: light, readable, self-contained.
export const exportStyleSheet = `
:root {
  --text: #1f2937; --muted: #4b5563; --page: #ffffff; --card: #f9fafb; --card-border: #e5e7eb;
  --accent: #2563eb; --code-bg: #f3f4f6;
  --note-bg: #eff6ff; --note-border: #3b82f6; --tip-bg: #ecfdf5; --tip-border: #10b981;
  --warning-bg: #fffbeb; --warning-border: #f59e0b;
}
body {
  font-family: -apple-system, BlinkMacSystemFont, "Segoe UI", Roboto, "Helvetica Neue", Arial, sans-serif;
  line-height: 1.65; color: var(--text); background: var(--page);
  max-width: 800px; margin: 40px auto; padding: 0 24px;
}
h1, h2, h3, h4, h5, h6 { color: #111827; font-weight: 600; margin: 1.5em 0 0.5em; line-height: 1.25; }
h1 { font-size: 2em; border-bottom: 1px solid var(--card-border); padding-bottom: 0.3em; }
h2 { font-size: 1.5em; }
h3 { font-size: 1.25em; }
p { margin: 0.8em 0; }
ul, ol { padding-left: 1.5em; margin: 0.8em 0; }
ol { font-variant-numeric: tabular-nums; }
li { margin: 0.3em 0; }
ul[data-type="taskList"] { list-style: none; padding-left: 0; }
li[data-type="taskItem"] { display: flex; align-items: flex-start; gap: 8px; margin: 4px 0; }
blockquote {
  border-left: 4px solid var(--accent); margin: 1.2em 0; padding: 0.6em 1.2em;
  background: var(--card); border-radius: 0 8px 8px 0; color: var(--muted);
}
div[data-type="callout"] {
  border-radius: 8px; padding: 12px 16px; margin: 16px 0;
  background: var(--note-bg); border-left: 4px solid var(--note-border);
}
div[data-type="callout"][data-callout="tip"] { background: var(--tip-bg); border-left-color: var(--tip-border); }
div[data-type="callout"][data-callout="warning"] { background: var(--warning-bg); border-left-color: var(--warning-border); }
code {
  font-family: ui-monospace, SFMono-Regular, Menlo, Monaco, Consolas, monospace; font-size: 0.9em;
  padding: 2px 6px; background: var(--code-bg); border-radius: 4px;
}
pre { background: #1e293b; color: #f8fafc; padding: 16px; border-radius: 8px; overflow-x: auto; }
pre code { background: none; padding: 0; }
table { width: 100%; border-collapse: collapse; margin: 1.2em 0; }
th, td { border: 1px solid var(--card-border); padding: 8px 12px; text-align: left; }
th { background: var(--card); font-weight: 600; }
mark { padding: 2px 4px; border-radius: 3px; background: #fef08a; }
mark[data-color="green"] { background: #bbf7d0; }
mark[data-color="pink"] { background: #fbcfe8; }
mark[data-color="blue"] { background: #bfdbfe; }
`;
