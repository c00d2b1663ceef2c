#ifndef PELVERIN_RESOURCE_IDS_H
#define PELVERIN_RESOURCE_IDS_H

// Shared by the resource script and the program, so plain macros: the resource compiler knows
// no constants.
#define PELVERIN_ICON 108
#define PELVERIN_ACCELERATORS 109
// What both accelerators send. No control handles it: child id 104 is a label.
#define PELVERIN_ACCELERATOR_COMMAND 104

#endif
