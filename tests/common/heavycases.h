#ifndef TESTS_COMMON_HEAVYCASES_H
#define TESTS_COMMON_HEAVYCASES_H

// A test's heavy cases (minutes on 2 cores: a great many files, GiBs) run as
// a ctest entry of their own, NAME_heavy, labelled "heavy", so that a suite
// can leave them out (ctest -LE heavy). add_qtest's HEAVY names them, as
// QtTest's command line does (function, or function:data tag), and gives
// the test's main entry that list in HEAVY_CASES_APART.
// True in the main entry for the test function and data row that run now:
// the test's init() skips them there.
bool HeavyCaseRunsApart();

#endif
