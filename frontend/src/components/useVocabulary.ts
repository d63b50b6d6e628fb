// The server's vocabulary for a screen: empty lists until it has been read once.
import { useEffect, useState } from 'preact/hooks';
import { EMPTY_VOCABULARY, Vocabulary } from '../api/vocabulary';
import { vocabulary } from '../lookups';

export function useVocabulary(): Vocabulary {
  const [words, setWords] = useState<Vocabulary>(EMPTY_VOCABULARY);
  useEffect(() => {
    let live = true;
    vocabulary()
      .then((v) => live && setWords(v))
      .catch(() => {});
    return () => {
      live = false;
    };
  }, []);
  return words;
}
