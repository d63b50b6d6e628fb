// The lines of a document being edited, and the ways the table changes them.
import { useState } from 'preact/hooks';
import type { ProductCandidate } from '../../api/products';
import { blankDocLine, DocCell, DocLine, typeDocCell } from '../../lib/docLines';

export function useDocLines(onChange: () => void) {
  const [lines, setLinesState] = useState<DocLine[]>([blankDocLine()]);
  const change = (f: (ls: DocLine[]) => DocLine[]) => {
    setLinesState(f);
    onChange();
  };
  return {
    lines,
    // Lines as loaded: not a change of the user's.
    load: (ls: DocLine[]) => setLinesState([...ls, blankDocLine()]),
    type: (key: number, cell: DocCell, value: string) => change((ls) => ls.map((l) => (l.key === key ? typeDocCell(l, cell, value) : l))),
    pick: (key: number, c: ProductCandidate) =>
      change((ls) => {
        const next = ls.map((l) =>
          l.key === key
            ? { ...l, product_id: c.product_id, product_code: c.product_code, product_name: c.product_name, unit_price: String(c.unit_price ?? 0), amount: '', amount_touched: false }
            : l,
        );
        // A row to type the next line into is always there.
        return next[next.length - 1].product_code ? [...next, blankDocLine()] : next;
      }),
    remove: (key: number) => change((ls) => (ls.length > 1 ? ls.filter((l) => l.key !== key) : [blankDocLine()])),
    add: () => setLinesState((ls) => [...ls, blankDocLine()]),
  };
}
