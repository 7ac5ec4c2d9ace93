// Backing up half a step.
#pragma once

// Take back half of the last step (ibackup 0: first back-up; else apply it again).
void VELBKU(int ibackup);
