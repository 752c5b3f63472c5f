// Placeholder for the EPDM liner view, written by a later step.
