// The one way the plugin writes into the game's image: code sites, tables of
// virtual functions and records that the game keeps read-only or read/execute.
//
// Every write happens at load, on the thread that calls the load entry, before
// the game runs any code the write touches: no other thread is held while
// writing, and none needs to be.
#pragma once

#include <cstddef>

// Makes `length` bytes at `address` writable, copies `bytes` over them, gives
// each page its own previous protection back and flushes the instruction cache.
//
// When the protection cannot be changed nothing is written (the write would
// fault), one log line names `what` was not written and where, and the result
// is false. `what` reads as the object of "couldn't write ...".
bool WriteGameMemory(void* address, const void* bytes, std::size_t length, const char* what);
