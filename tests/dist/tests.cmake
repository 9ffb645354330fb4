# The release zips as a user checks them (filled in next).
