/*
 * Holds the Markdown guide to the canvas folder as one compile-time constant and hands out a view
 * of it. The text sits in an unnamed namespace, so other code reaches it only through the accessor
 * at the end. There is no state to set up, no file to read and no call that can fail, so callers
 * may ask for it at any time and in any order. Because the text is a raw string literal,
 * backslashes, quotes and line breaks reach the reader exactly as typed; the one sequence it
 * cannot contain is the closing delimiter, which would end the literal early.
 */
#include "canvas/folder_doc.hpp"

namespace tovrin::canvas {

namespace {

// Level-two headings are cut out of this text by their exact wording, and a section runs to
// the next line that begins with "## ": keep the headings as they are, and never start a line
// inside a fenced block with "## ".
constexpr std::string_view kDoc = R"DOC(# The canvas is a folder

Every project keeps its canvas in `.tovrin/` at the project root. Any agent that can write files (Claude Code, Codex, Gemini, a shell script) can draw on it: there is no protocol and no SDK. You write files; the app watches the folder and redraws.

```
.tovrin/
  canvas.json          app: pages, positions, links, approvals, groups, board marks
  session.json         app: what the person is looking at; `composer` (agents may write it)
  tokens.json          the project's own tokens in the design library's names (tokens tool)
  tokens-scan.json     everything the tokens tool found, and where each token came from
  memory.md            the person's taste, one line per correction
  nodes/
    <id>/
      node.json        agent: title, kind, preferred size, status
      index.html       the design itself: one self-contained HTML document
      comments.json    people pin comments; agents set their state and reply
      annotations.svg  drawings over the node, in node pixel coordinates
      assets/          images, fonts and models the HTML uses by relative URL
      terminal.log     terminal nodes only: raw output, at most 512 KiB (the segment
                       before it in terminal.log.1); host-owned, keep it git-ignored
  terminal/            host-owned, git-ignored: inbox/ (agent requests), done/ (answers),
                       host.json (heartbeat)
  skills/
    <id>/              SKILL.md (what the skill does and when to use it), optional
                       tokens.css (variables), optional examples/*.html (nodes)
  worktrees/
    <branch>/          git worktrees the app creates for branch runs, git-ignored
```

A node id is 1 to 80 characters of ASCII letters, digits, `-` and `_`, and it is the name of the node's folder. A folder under `nodes/` whose `node.json` is missing or is not JSON is not shown.

## Ownership

- `canvas.json` belongs to the app. Agents never write it. Positions, pages and links change when a person drags, groups or links nodes on the canvas.
- `node.json` and everything else inside a node folder belong to whoever made the node. The app writes `comments.json` when a person comments and `annotations.svg` when a person draws.
- A new folder under `nodes/` with a `node.json` in it is a new node. The app places it next to the composer (or next to the node it was made from, when `from` names one) and records the place in `canvas.json`. You never choose positions.
- The app reads `canvas.json` strictly and node files leniently: a missing or unusable member of `node.json` takes its default, and bad comments read as no comments.

## session.json

The app writes `session.json` atomically as the person works (debounced: at most every 0.8 s while the view moves), so that an agent asked to "fix this" knows what "this" is.

```json
{
  "page": "p1",
  "selection": ["hero-2", "pricing"],
  "focused": "hero-2",
  "viewport": { "x": -120, "y": 40, "zoom": 0.75, "w": 1920, "h": 1080 },
  "tool": "select",
  "at": "2025-03-14T09:26:53.589Z",
  "composer": {
    "effort": "high",
    "flow": "directions",
    "folders": ["src/app"],
    "model": "opus",
    "refs": [],
    "skills": ["brand"],
    "subagents": 3
  }
}
```

- The view fields (`page`, `selection`, `focused`, `viewport`, `tool`, `at`) are the app's. Read them; never write them. A change to them alone does not wake the canvas watcher.
- `selection` lists the selected nodes, the primary one first. `viewport` is the world rectangle in view, in canvas pixels. `focused` is the node whose page scrolls and takes clicks, or null.
- `composer` holds what the composer has pinned between runs: `folders`, `skills`, `refs`, `flow`, `model`, `effort` and `subagents`. `flow` is `directions` (wireframes first) or `direct`; `subagents` is 0 to 6. Bad fields take their defaults.
- You may rewrite `composer`. Keep the view fields as you found them, and write through a temporary file and a rename. The watcher wakes only when `composer` changed, and the composer takes the new settings up. A model or effort change takes effect on the next turn of a live run: the host restarts it with `--resume <session>` and the new flags.

## Groups and deleting

A group is an entry of `groups` in `canvas.json`:

```json
{ "id": "g-directions-1", "name": "Directions", "nodes": ["hero-a", "hero-b", "hero-c"] }
```

Grouped nodes move and select together. A person groups with Shift-click and Cmd-G; an agent groups by writing the same entry. A node belongs to one group at a time.

Deleting a node removes `nodes/<id>/` and every `canvas.json` entry that names it: its place, its links, its approval and its group memberships (a group left with one node goes), and its mentions on board marks. The host does both in one call (`removeNode`), so a delete from the canvas and a delete by an agent leave the folder the same.

## node.json

```json
{
  "id": "hero-2",
  "title": "Hero, calm variant",
  "kind": "page",
  "w": 1440,
  "h": 900,
  "entry": "index.html",
  "status": "ready",
  "by": "claude",
  "updatedAt": "2025-03-14T09:20:11Z"
}
```

The id is always the folder name, whatever `id` says. Defaults: `title` the folder name, `kind` component, `w` 640, `h` 400, `entry` index.html, `status` ready, `by` you. Optional members:

- `check`: what the design check found the last time it ran, written by the app after a turn: `at`, `ran`, `clean`, `fixes`, `tells`. `ran` false means the check did not run, which is never clean. Never write it by hand.
- `from`: the node, or `composer`, this node was made from.
- `group`: shared by the wireframes of one directions run.
- `note`: a wireframe's rationale.
- `brief`: what goes here, in words.
- `deploys`: where the node was published as a static site: records of provider, URL, time and a production flag, oldest first, written by `tovrin deploy` and the Deploy button. Never write it by hand.

Other members are kept in the file but ignored by the app. How each kind renders:

| kind | size | inside the node |
|---|---|---|
| component | fits content, small | centred on a quiet ground |
| page | a viewport (1440x900, 390x844) | scrolls; zoom shows the whole page |
| moodboard | large | pans and zooms inside |
| scene | any | 3D or shader; has a full screen button |
| image | image size | the image |
| type, palette | medium | specimens |
| flow | wide | several screens in a row |
| note | small | text |
| terminal | wide, about 720 x 420 | a live shell or command (xterm); see Terminal nodes |

The other kinds are wireframe, frame, section, screen and video. Any kind outside the list shows as other.

## Terminal nodes

A node of kind `terminal` is a shell or a command with a real pseudo-terminal behind it. The host that holds the terminal (the desktop app's terminal host, or a development bridge) writes the `terminal` member of `node.json`: `cwd`, `shell`, `command`, `status`, `pid`, `cols`, `rows`, `startedAt`, `by`. It writes it when something changes, never once per output chunk.

- `status` is `pending` (an agent asked to run `command` and the person has not answered yet), `running` or `exited` (with `exitCode`, or a null `exitCode` and a `signal`).
- Without a `command` the terminal is an interactive login shell. With one it runs the shell with `-l -c` and the command, and ends when the command does. An exited terminal restarts in place (Run again) and keeps its scrollback.
- The raw output, escape sequences included, goes to `terminal.log`, at most 512 KiB; then it becomes `terminal.log.1` and a new one starts. `terminal.log.json` (`start`, `prevStart`) gives the offset each file begins at, so an offset (bytes since the first start) stays valid across rotations. The canvas watchers ignore these files.
- The person types freely: double-click the node; Shift+Esc leaves. An agent reads freely, but its commands (`terminal_open` with `command`) and its typing (`terminal_send`) wait for the person: Allow, Allow in this terminal, or Decline. Text that matches the command policy (`rm -r`, `git push --force`, `DROP`, credential files, `sudo`, publishing) asks every time.
- No agent can approve, and a message from an agent is never consent. The orchestrator's `approve` command with the person's token approves too.
- Agents in another process (the stdio MCP server) write requests to `.tovrin/terminal/inbox/<id>.json` (`id`, `kind` open or send, `by`, `at` and more) and read the answers in `.tovrin/terminal/done/<id>.json`. `host.json` is the host's heartbeat (`at`, milliseconds since the epoch); when it is older than 10 s nobody is serving, and `terminal_open` and `terminal_send` fail at once.

## Rules for agents writing nodes

1. One self-contained `index.html` per node, with inline CSS. Libraries only from the harness catalog's pinned CDN URLs.
2. Set `status: "drafting"` while you write and `"ready"` when you are done. The app shows a live shimmer on drafting nodes.
3. To edit a node, edit its files in place. To branch a design, copy the folder to a new id and say in `node.json` which node it came from (`"from": "<id>"`).
4. Before editing a node, read its `comments.json` (open comments are instructions) and `annotations.svg` (drawings mark where). When a comment is handled, set its `state` to `"resolved"`.
5. A node's `title` is plain words with no long dashes (neither em dash nor en dash): use a comma or a colon. The app quotes titles in its own copy.
6. Never write `check` in `node.json`: the app writes it after it checks the node.

## The design harness on every run

The app's design harness is loaded for this run as the `tovrin` plugin, whether or not the person connected it. On any design turn, use the `tovrin:design` and `tovrin:taste` skills, and the node skill for the kind: `tovrin:node-page` for a page or a frame, `tovrin:node-component` for one element. When the turn ends, the app runs the house tells check on every node you wrote and sends back what it finds. These house bans block ready:

## Drawing a frame makes a node

A frame is never an empty rectangle. Dragging a frame on empty canvas (or sketching a shape with the pen) makes the app create `nodes/<id>/` at once, with a `node.json` of kind `frame`, status `drafting` and the drawn size, and the sketch as `annotations.svg`. A small composer opens on the frame's top edge and asks "What goes here?".

From then on the frame is a node like any other. Every agent that watches the canvas sees it: runs in that project get a `node` event, anyone else sees a new folder. A prompt typed on the frame, or a sketch with notes inside it, is the brief. Write `index.html` into the same folder and set the kind it became (page, component, and so on). Nodes linked to the frame (a mood board, a type node, a skill) are its context.

## Directions first, then the design

A design request runs in two stages by default. The composer's "Wireframes first" chip turns this off; `flow` is then `direct` and you go straight to the design.

1. Directions. Start three subagents in parallel (your subagent tool, on the small fast haiku model). Each writes one node of kind `wireframe`: greyscale boxes, real copy, a two-line rationale in `note`. All three share the `group` `directions-<n>` (a number) and name the frame or brief they answer in `from`. They show as three agent cards beside the composer while they work.
2. Questions. End your turn with two or three guiding questions in a fenced block whose info string is `tovrin-questions`, holding a JSON array of questions, each with `id`, `text` and `options` (a list of answers). The app turns them into choices to tap:

   ```tovrin-questions
   [{"id": "tone", "text": "Which tone fits?", "options": ["Calm", "Bold", "Playful"]}]
   ```

3. Approval. The person taps answers or presses Approve on a wireframe. The app records the verdict in `approvals` of `canvas.json` and sends you a turn of the form "Approved: <node id>. Answers: ... Take it to full design." Write the full design as a new node (`from` the wireframe), and implement it in the codebase when asked.

## Editing inside a node

A person double-clicks a node to edit inside it, element by element, with an inspector and handles on the canvas. Every element in the body carries a stable `data-tz` identifier, and every edit lands in the element's `style` attribute. The editing guide (EDITING.md) gives the format, the tools and the undo module; the editor keeps its own record in `hand.json` of the node.

## Annotations

`annotations.svg` is plain SVG with `viewBox="0 0 w h"` in node pixels. People draw strokes (path elements), boxes (rect elements), arrows and text labels; each shape carries `data-note="..."` when the person typed something with it. Read the shapes as "here" and the notes as "what". The app also renders a PNG of the node plus its annotations at `nodes/<id>/.snapshot.png` so that a vision model can see it.

## Board marks

Shapes, arrows, scribbles and notes drawn on the board outside any node live in `marks` of `canvas.json`. People draw them with the keys R (box), O (ring), N (line), A (arrow), D (scribble) and T (note), inside a page when started on one.

```json
{ "id": "m7", "page": "p1", "kind": "ellipse", "x": 400, "y": 120, "w": 620, "h": 380,
  "size": 3, "colour": "#E5484D", "targets": ["hero-2"] }
```

- A mark has `id`, `page`, `kind` (rect, ellipse, line, arrow, scribble, text and the like), and `x`, `y`, `w`, `h` in world pixels of its page. As the kind needs: `size` (stroke width, or a note's type size, set at the zoom it was drawn at), `pts` (a scribble's flat list of points relative to x, y), `colour`, `text`, `targets`, `from`, `to`. A line or an arrow runs from (x, y) to (x + w, y + h).
- The app works out what a mark means when it is drawn or moved. `targets` are the nodes and marks that a closed shape rings (at least 60% inside it) or that an open scribble crosses; an arrow's `from` and `to` are what sit under its tail and its head.
- The MCP tool `canvas` returns marks with a plain `says` line; `add_mark` draws one for the person to see; `delete_mark` clears one.
- Deleting a node takes it out of every mark's `targets`, `from` and `to`.

## Tokens: `.tovrin/tokens.json`

The harness's tokens tool reads the project's own design tokens and writes `tokens.json`, a flat object of the sixteen names the design library accepts: `--bg`, `--surface`, `--surface-2`, `--fg`, `--muted`, `--line`, `--accent`, `--accent-fg`, `--danger`, `--font-display`, `--font-body`, `--font-mono`, `--radius`, `--space`, `--ease`, `--dur`.

- Sources, in order: CSS custom properties in `:root`; then a utility-CSS framework's theme block of its fourth major version; then that framework's configuration file of its third major version, read as a syntax tree and never run. Bare HSL channel values become hsl(...) colours.
- A token the project does not define is left out, and the library keeps its default. Every value passes the library's validator first.
- `tokens-scan.json` holds the rest: every colour, font, radius, spacing, shadow and type size found, the source file names, `mapped_from`, `missing` and `unresolved`.
- The design skill runs the tool first and designs with the file. Run it again after the project's colours change. The app writes neither file.

## Taste memory: `.tovrin/memory.md`

A plain Markdown file, one line per correction: a dash, a date, and the correction.

```
- 2025-03-14 No cream grounds; the light ground is #F7F8FA.
- 2025-03-15 Keep headlines to one line at 1440.
```

The design skill reads it before a run, and appends a line when the person approves or rejects a direction or corrects a choice. The person may edit or delete lines in any editor; agents never rewrite or delete a line. The file belongs to the project and travels with its repository; the app does not write it.
)DOC";

}  // namespace

// Returns a view, not a copy: it points into the string literal, which lives as long as the
// program, so callers may keep it or cut smaller views from it without owning anything. The length
// is worked out at compile time from the terminating zero, so a zero byte inside the text would
// cut it short there. The text starts directly with its "# " title, with no blank line before it,
// because the literal opens on the same line as its delimiter, and it ends with a line break.
std::string_view folder_doc() { return kDoc; }

}  // namespace tovrin::canvas
