// Upper bounds of what a line can hold. Their products stay below 2^53, so an
// amount computed on screen is exact to the yen, and no figure outgrows its column.
export const MAX_QUANTITY = 9_999_999;
export const MAX_PRICE = 99_999_999;

export const quantityProblem = (n: number) => (Math.abs(n) > MAX_QUANTITY ? '数量は 9,999,999 以下で入力してください' : null);
export const priceProblem = (n: number) => (Math.abs(n) > MAX_PRICE ? '単価は 99,999,999 以下で入力してください' : null);
