import { describe, expect, it } from 'vitest';
import { rewriteDashes } from './dashes';

describe('dash rewriting', () => {
  it.each([
    ['one dash, two words and a full stop', 'We shipped it — finally done.', 'We shipped it: finally done.'],
    ['one dash before a long clause', 'The layout works — although the grid still needs a second pass on mobile.', 'The layout works, although the grid still needs a second pass on mobile.'],
    ['one dash before a listed word', 'I checked the page — it loads fine on every size we care about.', 'I checked the page: it loads fine on every size we care about.'],
    ['two dashes around an aside', 'The hero — the big banner — now fits.', 'The hero, the big banner, now fits.'],
    ['a line ending in a dash', 'Done with the header —', 'Done with the header'],
    ['a dash before punctuation', 'It works —, mostly.', 'It works, mostly.'],
    ['a dash right after a comma', 'Yes, — we did that on purpose.', 'Yes, we did that on purpose.'],
    ['an em dash between digits', 'Pages 3—4 changed.', 'Pages 3—4 changed.'],
    ['a dash in inline code', 'Run `a — b` — then look.', 'Run `a — b`: then look.'],
    ['a compound word and a lone hyphen', 'A well-known fix - really.', 'A well-known fix - really.'],
    ['a double hyphen between blanks', 'Fast -- very fast.', 'Fast: very fast.'],
    ['an en dash between blanks', 'Colours – warmer than before and easier to read on dark screens.', 'Colours, warmer than before and easier to read on dark screens.'],
    ['an en dash without blanks', 'Pages 3–4 and a–b.', 'Pages 3–4 and a–b.'],
    ['a leading dash and one after a bullet', '— First\n- – Second\n> — Quoted', 'First\n- Second\n> Quoted'],
    ['each sentence counts its own dashes', 'One — two. Three — four — five.', 'One: two. Three, four, five.'],
    ['a dash after a sentence end', 'Done. — Next we test.', 'Done. Next we test.'],
    ['a text without dashes', 'Nothing to do - here.', 'Nothing to do - here.'],
  ])('%s', (_label, input, output) => expect(rewriteDashes(input)).toBe(output));

  it('leaves fenced blocks alone until the same fence character closes them', () => {
    const text = '```\na — b\n~~~\nc — d\n```\ne — f g h i j k l.';
    expect(rewriteDashes(text)).toBe('```\na — b\n~~~\nc — d\n```\ne, f g h i j k l.');
  });
});
