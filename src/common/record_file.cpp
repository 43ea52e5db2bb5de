// Placeholder until this component is built; every function throws.
#include <stdexcept>
#include "common/record_file.h"

namespace mv4 {
TextWriter TextWriter::create(const Platform&, std::string) { throw std::logic_error("not built yet"); }
TextWriter::TextWriter(TextWriter&&) noexcept { throw std::logic_error("not built yet"); }
TextWriter& TextWriter::operator=(TextWriter&&) noexcept { throw std::logic_error("not built yet"); }
TextWriter::~TextWriter() { throw std::logic_error("not built yet"); }
void TextWriter::record(std::string_view) { throw std::logic_error("not built yet"); }
void TextWriter::flush() { throw std::logic_error("not built yet"); }
void TextWriter::close() { throw std::logic_error("not built yet"); }
TextReader TextReader::open(const Platform&, std::string) { throw std::logic_error("not built yet"); }
bool TextReader::exists(const Platform&, std::string_view) { throw std::logic_error("not built yet"); }
TextReader::TextReader(TextReader&&) noexcept { throw std::logic_error("not built yet"); }
TextReader& TextReader::operator=(TextReader&&) noexcept { throw std::logic_error("not built yet"); }
TextReader::~TextReader() { throw std::logic_error("not built yet"); }
bool TextReader::next(std::string&) { throw std::logic_error("not built yet"); }
void TextReader::close() { throw std::logic_error("not built yet"); }
RecordFile RecordFile::open(const Platform&, std::string, int, Mode) { throw std::logic_error("not built yet"); }
RecordFile::RecordFile(RecordFile&&) noexcept { throw std::logic_error("not built yet"); }
RecordFile& RecordFile::operator=(RecordFile&&) noexcept { throw std::logic_error("not built yet"); }
RecordFile::~RecordFile() { throw std::logic_error("not built yet"); }
std::string_view RecordFile::read(long) const { throw std::logic_error("not built yet"); }
bool RecordFile::tryRead(long, std::string_view&) const { throw std::logic_error("not built yet"); }
void RecordFile::write(long, std::string_view) { throw std::logic_error("not built yet"); }
long RecordFile::records() const { throw std::logic_error("not built yet"); }
void RecordFile::flush() { throw std::logic_error("not built yet"); }
void RecordFile::close() { throw std::logic_error("not built yet"); }
bool BinaryRecordFile::open(const Platform&, std::string, long) { throw std::logic_error("not built yet"); }
BinaryRecordFile::BinaryRecordFile(BinaryRecordFile&&) noexcept { throw std::logic_error("not built yet"); }
BinaryRecordFile& BinaryRecordFile::operator=(BinaryRecordFile&&) noexcept { throw std::logic_error("not built yet"); }
BinaryRecordFile::~BinaryRecordFile() { throw std::logic_error("not built yet"); }
const unsigned char* BinaryRecordFile::record(long) const { throw std::logic_error("not built yet"); }
long BinaryRecordFile::records() const { throw std::logic_error("not built yet"); }
void BinaryRecordFile::close() { throw std::logic_error("not built yet"); }
}
