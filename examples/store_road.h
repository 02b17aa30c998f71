// The managed store's part of the main road: a store instance started
// through libkyoc0103.so's export, and administration requests through the
// slots of its handle.
#pragma once

// Walks the road in a temporary directory that it removes at the end; 0
// when every step succeeded.
int WalkTheStore();
