# Authenticode signing of the shipped DLLs (filled in next).
