#pragma once

// Serves the thread's message queue, one message per millisecond at most, for about 5 ms, so
// that the window stays alive while a long operation runs on the one thread.
void PumpMessages();
