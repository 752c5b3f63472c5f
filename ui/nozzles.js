// Placeholder for the nozzle designs, written by a later step.
