// The folder that a capture writes into, and what it wrote there and elsewhere, so that a
// capture that fails or is interrupted leaves nothing behind.
#pragma once

#include <string>
#include <vector>

struct OutputFolder {
    std::string path;
    std::vector<std::string> created_folders;  // by this capture, outermost first
    std::vector<std::string> written_files;    // by this capture, also those begun and not done
};

// Checks that the file can be made, or written over if it is there, before a capture begins.
bool can_write_file(const std::string& path, std::string& error);

// Notes a file outside the folder as written by this capture.
void note_written_file(OutputFolder& folder, const std::string& path);

// Creates the folder and its missing parents, and checks that files can be made in it.
bool prepare_output_folder(const std::string& path, OutputFolder& folder, std::string& error);

// The path of `name` in the folder, noted as written by this capture.
std::string output_file(OutputFolder& folder, const std::string& name);

// Removes what this capture wrote and the folders it created.
void remove_output(OutputFolder& folder);
