// End-of-run model files: "velomod.out" (the final grid and node values in the model-file
// layout) and "results.for_plot" (interior nodes with position and percent change).
#pragma once

void final_model_files();
