// Highlighted code as React: each token that has a class in a span named by `prefix` and the class.

import { Fragment } from 'react';
import { highlight } from './highlight';

export function Highlighted({ text, language, prefix }: { text: string; language: string; prefix: string }) {
  return (
    <>
      {highlight(text, language).map((t, i) =>
        t.class ? (
          <span key={i} className={`${prefix}${t.class}`}>
            {t.text}
          </span>
        ) : (
          <Fragment key={i}>{t.text}</Fragment>
        ),
      )}
    </>
  );
}
