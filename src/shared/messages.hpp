// Every text the user reads that is neither a catalogue message (error_codes.tsv) nor an
// enumeration's text (enum.hpp): one definition each, so that a text the users and their
// manuals rely on changes in one place or not at all. Texts are byte for byte what is shown,
// spaces and full-width characters included.
#pragma once

#include <string_view>

namespace zn::messages {

// Lines written to the console (standard output) while the program starts and runs.
namespace console {
// Lines followed by an empty line end with one space and two line feeds.
inline constexpr std::string_view SPACED_END = " \n\n";
// The run's lines; all but FILE_NAME follow the model type's text.
inline constexpr std::string_view START = "処理開始";
inline constexpr std::string_view READING = "読み込み中";
inline constexpr std::string_view FILE_NAME = "ファイル名：";
inline constexpr std::string_view READ_DONE = "読み込み完了";
inline constexpr std::string_view CONVERTING = "変換中";
inline constexpr std::string_view CONVERT_DONE = "変換完了";
// Also the head of the message box of a run that found faults.
inline constexpr std::string_view READ_ERROR = "の読み込みでエラーが発生しました。";
inline constexpr std::string_view DONE = "処理完了";
// The tree-code loader's lines.
inline constexpr std::string_view CODEDATA_START = "工事工種体系ツリーコードデータを読み込んでいます。";
inline constexpr std::string_view CODEDATA_FILE_PREFIX = "        ファイル名:  ";
inline constexpr std::string_view CODEDATA_DONE = "工事工種体系ツリーコードデータの読み込みが完了しました。";
inline constexpr std::string_view CODEDATA_FAILED =
    "工事工種体系ツリーコードデータの読み込みが完了しましたが、エラーがあります。";
// Each output file's line, followed by the file's path.
inline constexpr std::string_view LOG_SAVED = "ログファイル(.txt)を保存しました: ";
inline constexpr std::string_view WORKBOOK_SAVED = "データ確認用ファイル(.xlsx)を保存しました: ";
inline constexpr std::string_view XML_SAVED = "設計数量管理機能用ファイル(.xml)を保存しました: ";
// Only when the run was asked for the faults as a BCF file.
inline constexpr std::string_view BCF_SAVED = "BCFファイル(.bcfzip)を保存しました: ";
// Written to standard error, with its line break, when an interrupt (Ctrl+C, a kill, a closed
// terminal) stops the program: the files being written were removed, those already saved stay.
inline constexpr std::string_view INTERRUPTED =
    "処理が中断されました。書き込み中のファイルは削除しました。\n";
// Written before a start-up fault is shown.
inline constexpr std::string_view STARTUP_ERROR =
    "実行ファイル起動時にエラーが発生しました。詳細はエラーダイアログをご確認ください。";
}  // namespace console

// Message boxes: their titles and the texts that do not come from the catalogue.
namespace box {
// The titles, one per level.
inline constexpr std::string_view INFO_TITLE = "info";
inline constexpr std::string_view ERROR_TITLE = "error";
// A failure that is no fault of the inputs (ifc-check prints it as its console line).
inline constexpr std::string_view UNEXPECTED_ERROR = "処理中に予期せぬエラーが発生しました。";
// A run that found faults, formatted with the model type, console::READ_ERROR, the count of
// faults, the output folder and the log's name.
inline constexpr std::string_view FAULTS =
    "{}{}\nエラー件数: {}件\nエラーの詳細は下記ファイルをご確認ください。\n出力フォルダ: {}\nログファイル: {}\n";
// Follows FAULTS when the data-check workbook was written too; formatted with its name.
inline constexpr std::string_view FAULTS_WORKBOOK = "データ確認用ファイル：{}\n";
// A run without faults, formatted with the output folder and the three files' names.
inline constexpr std::string_view SUCCESS =
    "処理が正常に完了しました。\n\n出力フォルダ: {}\nログファイル: {}\nデータ確認用ファイル：{}\n"
    "設計数量管理機能用ファイル：{}";
// Follows the message of a missing `data` folder, before the folder's path.
inline constexpr std::string_view DATA_FOLDER = "\nフォルダパス: ";
}  // namespace box

// Warnings under the path field (standard error in zennovar-run): the run does not start.
namespace warning {
inline constexpr std::string_view NO_MODEL = "BIM/CIMモデルファイルを選択してください。";
inline constexpr std::string_view WRONG_EXTENSION = "BIM/CIMモデルファイルタイプで選択している拡張子を選択してください。";
inline constexpr std::string_view NOT_FOUND = "BIM/CIMモデルファイルが見つかりません。選択し直してください。";
inline constexpr std::string_view SAME_NAME = "BIM/CIMモデルファイル名は重複しないように選択してください。";
}  // namespace warning

// Lines on standard error about something the run went past without a fault.
namespace diagnostic {
// Followed by the cache file's name, ": " and the reason; the run goes on with the table read.
inline constexpr std::string_view CODEDATA_CACHE_NOT_WRITTEN =
    "工事工種体系ツリーコードデータのキャッシュファイルを書き込めませんでした（読み込んだデータで処理を続けます）: ";
}  // namespace diagnostic

// The log's own texts (log.txt), around the catalogue's messages.
namespace run_log {
inline constexpr std::string_view RUN_TIME_HEAD = "実行日時: ";
inline constexpr std::string_view VERSION_HEAD = "Quelmark: ";
inline constexpr std::string_view CODE_VERSION_HEAD = "工事工種体系ツリーコードデータ: ";
inline constexpr std::string_view MODEL_FILES_HEAD = "モデルファイル:";
inline constexpr std::string_view MODEL_FILE_ITEM = "- ";
inline constexpr std::string_view BLOCK_FILE_HEAD = "モデルファイル: ";
inline constexpr std::string_view RULE = "----------------------------------------";  // 40 "-"
inline constexpr std::string_view LOCATION_HEAD = "発生箇所：";
inline constexpr std::string_view COUNT_SEPARATOR = "\u3000";
inline constexpr std::string_view COUNT_SUFFIX = "件";
}  // namespace run_log

// The window's own texts (the model type's texts live with the model types).
namespace window {
// The title: TOOL_NAME, TITLE_SEPARATOR, VERSION.
inline constexpr std::string_view TOOL_NAME = "Zennovar";
inline constexpr std::string_view TITLE_SEPARATOR = "\u3000";
inline constexpr std::string_view VERSION = "VX.1.0";
inline constexpr std::string_view CODEDATA_HEADING = "■ 工事工種体系ツリーコードデータファイルの選択";
inline constexpr std::string_view MODEL_HEADING = "■ BIM/CIMモデルファイルの選択";
inline constexpr std::string_view MODEL_TYPE = "BIM/CIMモデルファイルタイプ";
inline constexpr std::string_view BROWSE = "参照";
inline constexpr std::string_view OUTPUT_HEADING = "■ ファイルの出力先フォルダ";
inline constexpr std::string_view RUN = "実行";
}  // namespace window

// Progress of a run: the window's label beside its bar, right of "実行" (QString::arg's %1 to
// %4), and zennovar-run's line on a terminal (fmt's {}).
namespace progress {
inline constexpr std::string_view CODEDATA = "工事工種体系ツリーコードデータを読み込んでいます";
inline constexpr std::string_view FILE_OF_FILES = "ファイル %1/%2";
inline constexpr std::string_view OPEN = "ファイル %1/%2 を開いています";
inline constexpr std::string_view OBJECTS = "ファイル %1/%2　オブジェクト %3/%4";
inline constexpr std::string_view TOTALS = "数量を集計しています";
inline constexpr std::string_view WRITING = "%1 を保存しています";
inline constexpr std::string_view TERMINAL_CODEDATA = "tree code";
inline constexpr std::string_view TERMINAL_OPEN = "file {}/{} opening";
inline constexpr std::string_view TERMINAL_OBJECTS = "file {}/{} objects {}/{}";
inline constexpr std::string_view TERMINAL_TOTALS = "totals";
inline constexpr std::string_view TERMINAL_WRITING = "writing {}";
}  // namespace progress

// The files of a run, in its output folder.
namespace output_file {
inline constexpr std::string_view LOG = "log.txt";
inline constexpr std::string_view WORKBOOK = "result.xlsx";
inline constexpr std::string_view XML = "result.xml";
// Written only when asked for, after the others, by a run of IFC models that found faults.
inline constexpr std::string_view BCF = "faults.bcfzip";
}  // namespace output_file

// The texts of faults.bcfzip's topics, read in the model author's BCF tool beside the
// catalogue's messages.
namespace bcf {
inline constexpr std::string_view TOPIC_TYPE = "Error";
inline constexpr std::string_view TOPIC_STATUS = "Open";
inline constexpr std::string_view AUTHOR = "Zennovar";
// Formatted with the code, the first line of its message, the count of objects and OBJECT or
// OBJECTS: "[ED3501-3] … (12 objects)".
inline constexpr std::string_view TITLE = "[{}] {} ({} {})";
inline constexpr std::string_view OBJECT = "object";
inline constexpr std::string_view OBJECTS = "objects";
}  // namespace bcf

}  // namespace zn::messages
