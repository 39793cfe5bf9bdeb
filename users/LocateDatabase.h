#pragma once

#include <QString>

// Finds the database: beside the program, else where the settings remember it, else where
// the user says (offering to make a new library at a typed path that holds none). Sets
// the shared state's DatabasePath and AttachmentFolder, and makes that folder when missing.
// Returns the database path; returns
// empty text when the user refused to name one, after ending the program.
QString LocateDatabase();

// The path first proposed to the user: Data.mdb in the per-user data folder.
QString ExampleDatabasePath();
