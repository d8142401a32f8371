// keeps the library object set non-empty
