#pragma once
// Deadlines that the environment may shorten or lengthen (tests set short
// ones): a whole number of seconds in a variable.

// The seconds the variable `name` holds when it is a whole number from 1 to
// `most`; otherwise (unset, not a number, out of range) `fallback`.
int secondsFromEnvironment(const char* name, int fallback, int most);
