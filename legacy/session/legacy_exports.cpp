// The legacy engine library exports the nine interface functions from here.
