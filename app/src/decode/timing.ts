// Whether the look being worked out depends on the time it is worked out for
// (a strobe, a pulse, a spinning colour wheel), noted by the functions that
// read the time and handed on as the state's `timed` flag. It holds nothing
// between two looks.

export const timing = { read: false };
