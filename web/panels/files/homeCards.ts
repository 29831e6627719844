// What the file area needs of Home's note cards. The layout store registers the real operations.

export interface HomeCards {
  pin(rel: string, index?: number): void;
  has(rel: string): boolean;
  remove(rel: string): void;
}

let cards: HomeCards = { pin: () => undefined, has: () => false, remove: () => undefined };

export function registerHomeCards(next: HomeCards): void {
  cards = next;
}

export const homeCards = {
  pin: (rel: string, index?: number) => cards.pin(rel, index),
  has: (rel: string) => cards.has(rel),
  remove: (rel: string) => cards.remove(rel),
};
