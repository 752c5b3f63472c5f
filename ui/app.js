// Placeholder for the page's frame, written by a later step.
