// Placeholder for the charts, written by a later step.
