#pragma once
// The layouts of the messages that the terminal composes for the application server: each
// routine answers a new, open, empty dataset (change log off) with exactly these fields in
// this order. The order is the order of the packet's structure and values, so it is part of
// the wire format. The caller appends one row, fills it by field name, posts it, writes the
// packet in mode 2 and frees the dataset.

#include <memory>

class TClientDataSet;

// "syst"/"conn": user, server, password, my_server, tip, appserver, thread_n, thread_a,
// app_work, version, work, cipher.
std::unique_ptr<TClientDataSet> soob_struct_conn();
// "syst"/"con5": au, login, tip, my_server, appserver, thread_n, thread_a, token, trapa.
std::unique_ptr<TClientDataSet> soob_struct_con5();
// "syst"/"con7": server, my_server, login, tip.
std::unique_ptr<TClientDataSet> soob_struct_con7();
// "syst"/"reco": thread_n, thread_a, nomer_input, user, server, my_server, tip, dat.
std::unique_ptr<TClientDataSet> soob_struct_reco();
// "syst"/"txt1": text, server, name.
std::unique_ptr<TClientDataSet> soob_struct_txt1();
// "tabl"/"get1": table, wservis, vdat.
std::unique_ptr<TClientDataSet> soob_struct_get1();
// "tabl"/"get2": table, wservis, param, nomer.
std::unique_ptr<TClientDataSet> soob_struct_get2();
// "syst"/"end0": param.
std::unique_ptr<TClientDataSet> soob_struct_param();
